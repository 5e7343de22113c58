/*
 * Assembles one comma-separated line of names and versions from what the libraries report, cutting
 * the versions of libsndfile and FFTW out of their longer version strings.
 */
#include "app/build_info.h"

#include <Eigen/Core>
#include <QtGlobal>
#include <fftw3.h>
#include <portaudio.h>
#include <qcustomplot.h>
#include <sndfile.h>

#include <QStringList>

namespace sorvane {

namespace {

// "libsndfile-1.2.0" -> "1.2.0", "fftw-3.3.10-sse2-avx" -> "3.3.10": the
// libraries prefix their own name and FFTW appends its build flavour.
QString version_after_dash(const char* text)
{
    QString version = QString::fromLatin1(text);
    const qsizetype dash = version.indexOf(QLatin1Char('-'));
    if (dash >= 0)
        version = version.mid(dash + 1);
    // The search runs on the already shortened text, so "3.3.10-sse2-avx" is cut at its first dash
    // to "3.3.10"; a text without any dash passes through both cuts unchanged.
    const qsizetype flavour = version.indexOf(QLatin1Char('-'));
    return flavour >= 0 ? version.left(flavour) : version;
}

QString portaudio_version()
{
    const PaVersionInfo* info = Pa_GetVersionInfo();
    // Without version information the bare name stands in the list, so the line keeps its entry
    // for PortAudio.
    if (!info)
        return QStringLiteral("PortAudio");
    return QStringLiteral("PortAudio %1.%2.%3")
        .arg(info->versionMajor)
        .arg(info->versionMinor)
        .arg(info->versionSubMinor);
}

}  // namespace

QString built_with()
{
    return QStringList{
        QStringLiteral("C++20"),
        QStringLiteral("Qt ") + QString::fromLatin1(qVersion()),
        QStringLiteral("QCustomPlot " QCUSTOMPLOT_VERSION_STR),
        portaudio_version(),
        QStringLiteral("libsndfile ") + version_after_dash(sf_version_string()),
        QStringLiteral("FFTW ") + version_after_dash(fftw_version),
        QStringLiteral("Eigen %1.%2.%3")
            .arg(EIGEN_WORLD_VERSION)
            .arg(EIGEN_MAJOR_VERSION)
            .arg(EIGEN_MINOR_VERSION),
    }
        .join(QStringLiteral(", "));
}

}  // namespace sorvane
