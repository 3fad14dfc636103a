// Compiles the shared precompiled headers of the test programs; holds no code.
