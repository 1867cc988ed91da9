// Text values in the form the key-line reader gives back unchanged: shared by
// every writer of a key-value configuration file.
#pragma once

#include <string>

// The text itself, or, when the reader would cut it (a comment character,
// blanks at either end) or take it as quoted (a leading quote), the text in
// single quotes with each quote inside doubled. An empty text stays empty.
std::string ini_value_text(const char *text);
