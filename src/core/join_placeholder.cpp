// Stands in for the join until the core's own lands, so the front ends link.
#include "core/convert.h"

namespace mirovex::core {

ConvertResult JoinRecordings(const JoinRequest& request, ConvertObserver*) {
  return std::unexpected(
      ConvertError{ErrorStage::kMp4, ErrorCause::kMuxFailed, {}, request.output, "not built yet"});
}

}  // namespace mirovex::core
