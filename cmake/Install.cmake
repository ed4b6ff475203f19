# What a host receives, laid out under the install prefix, which is the
# plug-in's own folder:
#   PivotFaceDetector.so, libFaceKitAdapterGpu.so
#   FaceSdk/gpu/       the SDK libraries and the platform stand-ins the adapter
#                      finds through its RUNPATH
#   FaceSdk/gpu/data/  faceengine.conf, runtime.conf, trackengine.conf, models/
#   bin/DemoRunner     the demo host (installed by tools/DemoRunner)
# The SDK libraries and their settings files carry their own install rules.
include_guard(GLOBAL)

if(TARGET PivotFaceDetector)
  install(TARGETS PivotFaceDetector LIBRARY DESTINATION .)
endif()
if(TARGET FaceKitAdapterGpu)
  install(TARGETS FaceKitAdapterGpu LIBRARY DESTINATION .)
endif()
foreach(standIn RiDezaz CudaStandIn)
  if(TARGET ${standIn})
    install(TARGETS ${standIn} LIBRARY DESTINATION FaceSdk/gpu)
  endif()
endforeach()

# The face models come from the assets folder (scripts/setup.sh), never from
# the repository; an install without them says so and goes on.
install(CODE "
  set(models \"${PIVOT_ASSETS}/models\")
  if(EXISTS \"\${models}/blazeface.onnx\")
    file(INSTALL \"\${models}/\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/FaceSdk/gpu/data/models\"
         FILES_MATCHING PATTERN \"*.onnx\")
  else()
    message(WARNING \"No face models in \${models}: run scripts/setup.sh first\")
  endif()
")
