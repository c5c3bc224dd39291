#include "cipher/EncodedBase.h"

namespace qv {

void EncodeBaseStream(TBlowfish&, MemoryStream&, MemoryStream&, std::string_view) {}
void DecodeBaseStream(TBlowfish&, MemoryStream&, MemoryStream&, std::string_view) {}
std::string DecodeBaseChecked(TBlowfish&, std::string_view, std::string_view) { return {}; }
bool IsEncodedBasePath(const std::filesystem::path&) { return false; }

} // namespace qv
