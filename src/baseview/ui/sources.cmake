# The base viewer and converter.
list(APPEND QV_GUI_SOURCES)
