# The look-ups, window, menu and container routines, user exits and work-basket adds.
