// The client text functions.
