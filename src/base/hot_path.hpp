// The mark of the readers' hot path: the functions a read of a sheet passes through for every
// cell, in the readers' own scan files. With the same source, where the linker put those few
// functions moved a read by up to a sixth between builds (profiles showed the same functions
// executing the same instructions 25-50% slower). Marked hot, they sit together in one stretch
// of the module, and CMakeLists.txt compiles their files with functions on a cache line and
// loops on a 32-byte fetch block, so their speed moves less with where unrelated code lands;
// it still moves some.
//
// The mark is for functions of a listed source file alone, never for a header: a template
// marked there would be hot in every road that instantiates it (validation's and diff's walks
// among them), which would share the stretch, and a copy of it kept by the linker from another
// file would leave the readers' own out of it.
//
// It is hot only in the files CMakeLists.txt lists in BELVO_HOT_PATH_FILES, which it compiles
// with BELVO_HOT_PATH_FILE defined: an empty list turns the whole tuning off.
#pragma once

#if defined(BELVO_HOT_PATH_FILE)
#define BELVO_HOT_PATH [[gnu::hot]]
#else
#define BELVO_HOT_PATH
#endif
