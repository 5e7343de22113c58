# Debian package: cpack -G DEB in the build folder.
# The library dependencies are read off the installed programs by
# dpkg-shlibdeps (Qt 6, QCustomPlot, PortAudio, libsndfile, FFTW, ...); the
# packages the programs need at run time without linking them are listed here.
set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VENDOR "The Sorvane developers")
set(CPACK_PACKAGE_CONTACT "The Sorvane developers <sorvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Frequency-domain filter design teaching tool")
set(CPACK_PACKAGE_DESCRIPTION
    "Sorvane applies an analog transfer function H(s) typed by a student to a WAV recording, plays both, adds Gaussian noise, and compares magnitude spectra, the Bode plot and the waveforms. Includes the sorvane-cli command-line tool.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY sorvane)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Fonts of the window (Arial metrics, colour emoji in labels), and ALSA's
# plugins for PulseAudio or PipeWire desktops.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-noto-color-emoji")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins")

include(CPack)
