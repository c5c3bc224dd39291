#include "cipher/Blowfish.h"

namespace qv {

void TBlowCore::ExpandKey(std::string_view) {}
void TBlowCore::Wipe() {}
void TBlowfish::SetKeyText(std::string_view) {}
void TBlowfish::SetIVText(std::string_view) {}
std::string TBlowfish::EncipherText(std::string_view) { return {}; }
std::string TBlowfish::DecipherText(std::string_view) { return {}; }
void TBlowfish::EncipherStream(MemoryStream&, MemoryStream&) {}
void TBlowfish::DecipherStream(MemoryStream&, MemoryStream&) {}
void TBlowfish::WipeKeys() {}
void TBlowfish::CheckKeyAndIV() const {}
void TBlowfish::EncipherBuffer(std::uint8_t*, std::size_t) {}
void TBlowfish::DecipherBuffer(std::uint8_t*, std::size_t) {}
std::string EncodeBase64(std::string_view) { return {}; }
std::string DecodeBase64(std::string_view) { return {}; }

} // namespace qv
