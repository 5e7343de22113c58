/*
 * Turns a six-digit code into a salted PBKDF2 text, checks a code against such a text, and keeps
 * the text in the settings. Storing checks the digits, derives a key with a fresh salt, then
 * writes; verification splits the text it is handed and repeats the derivation with the salt and
 * count found there. No state stays in memory between calls.
 */
#include "access/access_code.h"

#include "base/error.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>

namespace sorvane {

namespace {

// Applies to new hashes only, as verification reads the count from the stored text; raising it
// past the limit checked there would make new hashes fail.
constexpr int kIterations = 100000;
constexpr int kSaltBytes = 16;
// Changing this invalidates existing hashes, since verification demands exactly this key length.
constexpr int kKeyBytes = 32;
const QString kScheme = QStringLiteral("pbkdf2-sha256");

QByteArray derive(const QString& code, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, code.toUtf8(), salt,
                                              iterations, kKeyBytes);
}

// Equal length and content, in a time that does not depend on where the
// first difference lies.
bool constant_time_equal(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

QSettings settings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Sorvane"),
                     QStringLiteral("Sorvane"));
}

}  // namespace

bool is_valid_access_code(const QString& code)
{
    if (code.size() != 6)
        return false;
    // Compares against ASCII bounds because QChar::isDigit would also accept digits of other
    // scripts.
    for (QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString hash_access_code(const QString& code)
{
    QByteArray salt(kSaltBytes, '\0');
    QRandomGenerator* random = QRandomGenerator::system();
    for (auto& byte : salt)
        byte = static_cast<char>(random->bounded(256));
    const QByteArray key = derive(code, salt, kIterations);
    return QStringList{kScheme, QString::number(kIterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(key.toBase64())}
        .join(QLatin1Char('$'));
}

bool verify_access_code(const QString& code, const QString& stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // The base64 alphabet has no '$', so a well-formed text always splits into exactly four parts.
    if (parts.size() != 4 || parts[0] != kScheme || !is_valid_access_code(code))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The upper bound limits how long a stored text can keep the derivation running.
    if (!ok || iterations < 1 || iterations > 10'000'000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || key.size() != kKeyBytes)
        return false;
    return constant_time_equal(derive(code, salt, iterations), key);
}

QString configured_access_code_hash()
{
    // A missing key gives an empty string, which verification rejects because it splits into one
    // part.
    return settings().value(QLatin1String(kAccessCodeKey)).toString();
}

void store_access_code(const QString& code)
{
    if (!is_valid_access_code(code))
        throw Error("The access code must be exactly six digits (0-9).");
    QSettings s = settings();
    s.setValue(QLatin1String(kAccessCodeKey), hash_access_code(code));
    // Forces the write now, so that the status read next reflects it.
    s.sync();
    if (s.status() != QSettings::NoError)
        throw Error("Could not write the settings file " + s.fileName().toStdString() + ".");
}

}  // namespace sorvane
