# ITK is found once for the whole tree (its imported targets are directory-scoped).
# Link `qv_itk` to get the include folders and the modules the suite uses.
find_package(ITK 5.2 REQUIRED COMPONENTS
  ITKCommon ITKIOImageBase ITKIOPNG ITKIOMeta ITKIOTIFF ITKIOJPEG ITKIOGIPL ITKIOVTK ITKIONIFTI ITKIONRRD
  ITKImageFilterBase ITKImageIntensity ITKImageGrid ITKImageCompose ITKImageFunction
  ITKImageStatistics ITKImageFeature ITKImageGradient ITKThresholding ITKConnectedComponents
  ITKMathematicalMorphology ITKBinaryMathematicalMorphology ITKDistanceMap ITKWatersheds
  ITKSmoothing ITKConvolution ITKFFT ITKLabelMap ITKStatistics ITKSpatialObjects ITKMesh
  ITKTransform ITKIOTransformBase ITKDisplacementField ITKOptimizers ITKOptimizersv4
  ITKRegistrationCommon ITKRegistrationMethodsv4 ITKPDEDeformableRegistration)
add_library(qv_itk INTERFACE)
target_include_directories(qv_itk SYSTEM INTERFACE ${ITK_INCLUDE_DIRS})
target_link_libraries(qv_itk INTERFACE ${ITK_LIBRARIES})
