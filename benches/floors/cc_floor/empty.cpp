// Deliberately empty: the floor measures what compiling any C++ through cc costs.
