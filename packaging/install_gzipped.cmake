# Install-time part of the manual pages and the package's changelog: each template of
# VELMAR_GZ_FILES gets the project version (@VERSION@, @PROJECT_VERSION@ and the maintainer
# @VELMAR_PACKAGE_MAINTAINER@), is compressed with gzip -9n (no name, no time stamp: the same
# bytes at every build) and installed into VELMAR_GZ_DEST as <name>.gz.
if(IS_ABSOLUTE "${VELMAR_GZ_DEST}")
  set(dest "${VELMAR_GZ_DEST}")
else()
  set(dest "${CMAKE_INSTALL_PREFIX}/${VELMAR_GZ_DEST}")
endif()
set(VERSION "${PROJECT_VERSION}")
# One work copy per prefix, so that two installs of one build never share it.
string(MD5 prefix_hash "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(work "${VELMAR_GZ_WORK_DIR}/gz-${prefix_hash}")
foreach(template ${VELMAR_GZ_FILES})
  get_filename_component(name "${template}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  configure_file("${template}" "${work}/${name}" @ONLY)
  execute_process(COMMAND gzip -9nf "${work}/${name}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${name} failed: ${status}")
  endif()
  file(INSTALL DESTINATION "${dest}" TYPE FILE FILES "${work}/${name}.gz")
endforeach()
