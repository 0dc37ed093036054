#pragma once

#include <string>

namespace mirovex::cli {

// What a stage's result code means, in words, for the line "<recording>: <sentence>".
std::string DescribeSplitResult(int result);
std::string DescribeAacResult(int result);
std::string DescribeMuxResult(int result);

}  // namespace mirovex::cli
