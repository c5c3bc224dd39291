# The about window.
list(APPEND QV_GUI_SOURCES)
