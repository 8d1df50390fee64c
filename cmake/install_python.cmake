# Installs the orvex package and orvex-batch, run by `cmake --install`, so
# that the place is chosen for the prefix it is given (CMAKE_INSTALL_PREFIX
# here is that prefix). The package goes where that prefix's Python looks:
#   a virtual environment (PREFIX/pyvenv.cfg)  lib/python3.X/site-packages
#   /usr                                        lib/python3/dist-packages
#   any other prefix                            lib/python3.X/dist-packages
# (Debian's python3 looks in /usr/local/lib/python3.X/dist-packages; for
# another prefix, PYTHONPATH=PREFIX/lib/python3.X/dist-packages). The
# installed orvex-batch finds the package from where it lies itself, so it
# runs from any prefix, moved or not.
# Set by python/CMakeLists.txt: ORVEX_PY_MODULE (the built extension),
# ORVEX_PY_SOURCE (python/), ORVEX_PY_BINARY (its build folder),
# ORVEX_PY_EXECUTABLE, ORVEX_PY_VERSION (3.X), ORVEX_PY_SITE_DIR (empty or
# the place the user chose) and ORVEX_PY_BINDIR.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(batch_python "${ORVEX_PY_EXECUTABLE}")
if(ORVEX_PY_SITE_DIR)
  set(site "${ORVEX_PY_SITE_DIR}")
elseif(EXISTS "${prefix}/pyvenv.cfg")
  set(site "lib/python${ORVEX_PY_VERSION}/site-packages")
  # The environment's own interpreter sees what was installed into it.
  if(EXISTS "${prefix}/bin/python3")
    set(batch_python "${prefix}/bin/python3")
  endif()
elseif(prefix STREQUAL "/usr")
  set(site "lib/python3/dist-packages")
else()
  set(site "lib/python${ORVEX_PY_VERSION}/dist-packages")
endif()
if(NOT IS_ABSOLUTE "${site}")
  set(site "${prefix}/${site}")
endif()
set(bindir "${ORVEX_PY_BINDIR}")
if(NOT IS_ABSOLUTE "${bindir}")
  set(bindir "${prefix}/${bindir}")
endif()

file(INSTALL DESTINATION "${site}/orvex" TYPE MODULE FILES "${ORVEX_PY_MODULE}")
file(INSTALL DESTINATION "${site}" TYPE DIRECTORY FILES "${ORVEX_PY_SOURCE}/orvex"
     FILES_MATCHING PATTERN "*.py" PATTERN "*.pyi" PATTERN "py.typed"
     PATTERN "__pycache__" EXCLUDE)

set(ORVEX_BATCH_PYTHON "${batch_python}")
file(RELATIVE_PATH ORVEX_BATCH_PACKAGE_ROOT "${bindir}" "${site}")
configure_file("${ORVEX_PY_SOURCE}/orvex-batch.in" "${ORVEX_PY_BINARY}/installed/orvex-batch" @ONLY)
file(INSTALL DESTINATION "${bindir}" TYPE PROGRAM FILES "${ORVEX_PY_BINARY}/installed/orvex-batch")
