// The mark of the readers' hot path: the functions a read of a sheet passes through for every
// cell. With the same source, where the linker put those few functions moved a read by up to a
// sixth between builds (profiles showed the same functions executing the same instructions
// 25-50% slower). Marked hot, they sit together in one stretch of the module, and CMakeLists.txt
// compiles the readers' scan files with functions on a cache line and loops on a 32-byte fetch
// block, so their speed moves less with where unrelated code lands; it still moves some.
//
// It is hot only in the files CMakeLists.txt lists in BELVO_HOT_PATH_FILES, which it compiles
// with BELVO_HOT_PATH_FILE defined; an empty list turns the whole tuning off. So it marks the
// readers' own functions, and the few header templates every cell of theirs passes through
// (the sheet walk's loop and short cells, match_value_cell): instantiated in a listed file they
// are hot, in validation's, diff's or the editor's they are not, and stay out of the stretch.
// A header template marked here is therefore instantiated with the same arguments in listed
// files alone or in unlisted ones alone: the walk's members are instantiated per sink, and each
// reader's sink is its own file's; match_value_cell<true>, with the inline-string shape, is the
// readers' alone.
#pragma once

#if defined(BELVO_HOT_PATH_FILE)
#define BELVO_HOT_PATH [[gnu::hot]]
#else
#define BELVO_HOT_PATH
#endif
