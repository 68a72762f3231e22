# System libraries: Debian's JUCE carries no copies of zlib, png, jpeg, ogg/vorbis or FLAC,
# so they are linked from the system, together with liblo, FFTW (single precision) and
# libsodium (which seals the secrets of the application settings).
pkg_check_modules(VORNA_SYSLIBS REQUIRED IMPORTED_TARGET
    zlib libpng libjpeg ogg vorbis vorbisenc vorbisfile flac libcurl freetype2 fontconfig alsa x11 xext xinerama xrandr xcursor)
pkg_check_modules(LIBLO REQUIRED IMPORTED_TARGET liblo)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
