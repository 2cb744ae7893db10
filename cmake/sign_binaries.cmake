# The install step of cmake/signing.cmake: signs every .exe and .dll that the
# install has written so far (CMAKE_INSTALL_MANIFEST_FILES) in place, with
# osslsigncode (kovrane_sign_tool) and the certificate's arguments
# (kovrane_sign_arguments). SHA-256 digests, described as the product.

foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    if(NOT file MATCHES "\\.([eE][xX][eE]|[dD][lL][lL])$")
        continue()
    endif()
    set(signed "${file}.signed")
    file(REMOVE "${signed}")
    execute_process(COMMAND ${kovrane_sign_tool} sign ${kovrane_sign_arguments} -h sha256 -n KOVRANE
                            -in ${file} -out ${signed}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0 OR NOT EXISTS "${signed}")
        file(REMOVE "${signed}")
        message(FATAL_ERROR "Signing ${file} failed (${result}):\n${output}")
    endif()
    file(RENAME "${signed}" "${file}")
    message(STATUS "Signed: ${file}")
endforeach()
