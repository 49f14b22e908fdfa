// The client base's start-up: the one place its process-wide state comes to life.
