// The buffer library's module: its names are those of the platform core it
// depends on, found through its handle.
