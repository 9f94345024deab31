#pragma once
// The start of a window program: the toolkit started, or one line on
// stderr when no window can be opened at all (no display), which the
// program then ends with status 1 instead of failing vaguely later.

namespace tarnwick {

bool StartWindowToolkit(int& argc, char** argv, const char* program);

}  // namespace tarnwick
