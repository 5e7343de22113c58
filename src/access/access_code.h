#pragma once

#include <QString>

namespace sorvane {

// The analysis tab's access code: six decimal digits chosen by the
// instructor. It is never stored in the clear: the settings hold
// "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>" under
// kAccessCodeKey of QSettings("Sorvane", "Sorvane"): the user's file
// ($XDG_CONFIG_HOME/Sorvane/Sorvane.conf), falling back to a system-wide
// one (for example /etc/xdg/Sorvane/Sorvane.conf) shipped by an instructor.
// There is no built-in code: with nothing configured, nothing unlocks.
inline constexpr const char* kAccessCodeKey = "analysis/access_code_hash";

// Exactly six ASCII digits, nothing trimmed.
[[nodiscard]] bool is_valid_access_code(const QString& code);

// A salted PBKDF2-SHA256 hash of code, with a fresh random salt.
[[nodiscard]] QString hash_access_code(const QString& code);

// True when code hashes to stored (compared in constant time). False for a
// malformed stored text and for a code that is not six digits.
[[nodiscard]] bool verify_access_code(const QString& code, const QString& stored);

// The configured hash, empty when none is set.
[[nodiscard]] QString configured_access_code_hash();

// Writes the hash of code into the user's settings file. Throws
// sorvane::Error when code is not six digits or the file cannot be written.
void store_access_code(const QString& code);

}  // namespace sorvane
