# The Debian package: everything `cmake --install` puts in place, under /usr.
# `scripts/package` builds it from the release build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tumbler)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tumbler maintainers <tumbler@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rigid-body physics demos on Quarn 3D scenes")
set(CPACK_PACKAGE_DESCRIPTION
    "Two desktop programs, tumbler_a (ODE) and tumbler_b (Newton 1.x interface on\n\
Bullet), load a qrn model file, build a rigid-body world from its physics\n\
tables and draw every box in an OpenGL view. With the command-line tools\n\
qrninfo (what a qrn file holds), qrnsim (the programs' simulation without a\n\
window), qrndemo (writes the demo scene) and qrnconv (converts models to and\n\
from qrn).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries the programs link are found by dpkg-shlibdeps (Qt, OpenGL,
# Bullet through libNewton.so, which CPack finds through tumbler_b's $ORIGIN
# run path inside the package). ODE is opened by name at run time, which no
# tool can see, so it is the one dependency named by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libode8")
# Packages are written and staged outside the source tree.
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
