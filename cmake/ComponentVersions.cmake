# The versions of the components of this repository that the connector client reports in its
# version information (the About box shows them), each as major, minor, revision and build:
# the connector server and client, the frame and trace-file handling they use, and the USB
# drivers. The drivers' major and minor numbers are those of their library's newest build,
# read from the library's own version constants (VEXA_V<major>_<minor>); the build number
# counts the releases the components make together.
set(HALVEX_COMPONENT_BUILD 1)
set(HALVEX_VERSION_VORN_SERVER 1.0.0.${HALVEX_COMPONENT_BUILD})
set(HALVEX_VERSION_VORN_CLIENT 1.0.0.${HALVEX_COMPONENT_BUILD})
set(HALVEX_VERSION_FRAME_TOOLKIT 1.0.0.${HALVEX_COMPONENT_BUILD})
set(HALVEX_VERSION_FILE_TOOLKIT 1.0.0.${HALVEX_COMPONENT_BUILD})

set(driver_versions_header ${PROJECT_SOURCE_DIR}/drivers/usblib/include/usblib/BuildVariant.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${driver_versions_header})
file(STRINGS ${driver_versions_header} driver_versions REGEX "^#define VEXA_V[0-9]+_[0-9]+ ")
list(TRANSFORM driver_versions REPLACE "^#define VEXA_V([0-9]+)_([0-9]+) .*" "\\1.\\2")
list(SORT driver_versions COMPARE NATURAL)
if(NOT driver_versions)
  message(FATAL_ERROR "no VEXA_V<major>_<minor> version constant in ${driver_versions_header}")
endif()
list(GET driver_versions -1 newest_driver)
set(HALVEX_VERSION_USB_DRIVER ${newest_driver}.0.${HALVEX_COMPONENT_BUILD})

# Writes <output>, a header of one vorn::VersionNumbers constant per component.
function(halvex_write_component_versions output)
  set(constants "")
  foreach(component UsbDriver:USB_DRIVER Server:VORN_SERVER Client:VORN_CLIENT FrameToolkit:FRAME_TOOLKIT
                    FileToolkit:FILE_TOOLKIT)
    string(REPLACE ":" ";" pair ${component})
    list(GET pair 0 name)
    list(GET pair 1 variable)
    string(REPLACE "." ", " numbers ${HALVEX_VERSION_${variable}})
    string(APPEND constants "inline constexpr VersionNumbers ${name}{${numbers}};\n")
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT
"// Generated from cmake/ComponentVersions.cmake; do not edit.
#pragma once
#include \"VornTypes.h\"

namespace vorn::component_versions {
${constants}} // namespace vorn::component_versions
" @ONLY)
endfunction()
