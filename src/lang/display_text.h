#pragma once

#include <string>

// Display text for the bytes of a looked-up value, always valid UTF-8.
//
// Valid UTF-8 is returned as it is. Other bytes come from a language file written in a
// legacy code page: they are decoded as GB18030 (which holds GB2312 and GBK, Cyrillic
// letters included), else as CP1251. A character cut in two at the end of the value,
// as the length limit of a lookup may leave it, is dropped. Bytes that no decoding
// accepts show as U+FFFD.
std::string ToDisplayUtf8(const std::string& bytes);
