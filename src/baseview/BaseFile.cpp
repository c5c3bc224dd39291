/*
 * Helpers for saving a question base: the file name with a new extension, a check that a password
 * can serve as a cipher key, enciphering a plain base in memory, and writing the bytes out. They
 * throw instead of returning status, so the caller stops before anything is written.
 */
#include "baseview/BaseFile.h"

#include "cipher/EncodedBase.h"
#include "common/Errors.h"
#include "common/FileIo.h"
#include "common/MemoryStream.h"

#include <algorithm>

namespace qv {

// Only the last path component is changed: "exams/v1.2.ask" with ".csk" gives "exams/v1.2.csk",
// and "base" gives "base.csk".
std::filesystem::path WithExtension(const std::filesystem::path& name, std::string_view extension) {
    std::string file = name.filename().string();
    const size_t dot = file.rfind('.');
    if (dot != std::string::npos)
        file.erase(dot);
    file += extension;
    return name.parent_path() / file;
}

// The probe cipher only lets SetKeyText reject the password. The guard wipes whatever key was set,
// whether the function returns or throws.
void CheckBaseKey(std::string_view password) {
    TBlowfish probe;
    const KeyWipeGuard wipe(probe);
    probe.SetKeyText(password);
}

std::string EncodeBase(TBlowfish& fcr, std::string plain, std::string_view password) {
    MemoryStream plainStream(std::move(plain));
    MemoryStream encoded;
    EncodeBaseStream(fcr, plainStream, encoded, password);
    std::string plainBytes = plainStream.TakeBytes();
    // The plain bytes handed back by the stream are zeroed before return, so this copy of the
    // deciphered base does not outlive the call.
    std::fill(plainBytes.begin(), plainBytes.end(), '\0');
    return encoded.TakeBytes();
}

void WriteBaseFile(const std::filesystem::path& path, std::string_view bytes) {
    const SaveResult saved = SaveWholeFile(path, bytes);
    if (!saved)
        throw EFileError(SaveFailureText(path, saved));
}

} // namespace qv
