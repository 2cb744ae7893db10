# Authenticode signatures on the package's binaries, made with Debian's
# osslsigncode when the package is installed (cmake --install, and so the ZIP
# of cpack). The binaries of the build tree, which the tests run, stay
# unsigned; so does the package unless a certificate is given:
#
#   KOVRANE_SIGN_PFX            a PKCS#12 file (.pfx) with the code-signing
#                               certificate, its chain and its key, or
#   KOVRANE_SIGN_CERT           the certificate and its chain (PEM or DER)
#   KOVRANE_SIGN_KEY            and its private key
#   KOVRANE_SIGN_PASSWORD_FILE  a file that holds the password of the PFX or
#                               the key, read by osslsigncode itself, so the
#                               password is never on a command line
#   KOVRANE_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamp server: a release's
#                               signatures then stay valid after the
#                               certificate expires
#
# Included last by the top CMakeLists.txt, so its install step runs after
# every other: it signs every .exe and .dll that the install wrote
# (cmake/sign_binaries.cmake).

set(KOVRANE_SIGN_PFX "" CACHE FILEPATH "PKCS#12 file with the code-signing certificate and key; empty: unsigned")
set(KOVRANE_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate and chain, with KOVRANE_SIGN_KEY")
set(KOVRANE_SIGN_KEY "" CACHE FILEPATH "Private key of KOVRANE_SIGN_CERT")
set(KOVRANE_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of the PFX or the key")
set(KOVRANE_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for release signatures")

function(kovrane_signing_arguments out_var)
    if(KOVRANE_SIGN_PFX AND (KOVRANE_SIGN_CERT OR KOVRANE_SIGN_KEY))
        message(FATAL_ERROR "Signing: give KOVRANE_SIGN_PFX, or KOVRANE_SIGN_CERT with KOVRANE_SIGN_KEY, not both")
    endif()
    if(KOVRANE_SIGN_PFX)
        set(files KOVRANE_SIGN_PFX)
        set(arguments -pkcs12 ${KOVRANE_SIGN_PFX})
    elseif(KOVRANE_SIGN_CERT AND KOVRANE_SIGN_KEY)
        set(files KOVRANE_SIGN_CERT KOVRANE_SIGN_KEY)
        set(arguments -certs ${KOVRANE_SIGN_CERT} -key ${KOVRANE_SIGN_KEY})
    elseif(KOVRANE_SIGN_CERT OR KOVRANE_SIGN_KEY)
        message(FATAL_ERROR "Signing: KOVRANE_SIGN_CERT and KOVRANE_SIGN_KEY go together")
    else()
        set(${out_var} "" PARENT_SCOPE)
        return()
    endif()
    if(KOVRANE_SIGN_PASSWORD_FILE)
        list(APPEND files KOVRANE_SIGN_PASSWORD_FILE)
        list(APPEND arguments -readpass ${KOVRANE_SIGN_PASSWORD_FILE})
    endif()
    foreach(file IN LISTS files)
        if(NOT EXISTS "${${file}}" OR IS_DIRECTORY "${${file}}")
            message(FATAL_ERROR "Signing: ${file} '${${file}}' is no file")
        endif()
    endforeach()
    if(KOVRANE_SIGN_TIMESTAMP_URL)
        list(APPEND arguments -ts ${KOVRANE_SIGN_TIMESTAMP_URL})
    endif()
    set(${out_var} ${arguments} PARENT_SCOPE)
endfunction()

kovrane_signing_arguments(kovrane_sign_arguments)
if(kovrane_sign_arguments)
    find_program(KOVRANE_OSSLSIGNCODE osslsigncode)
    if(NOT KOVRANE_OSSLSIGNCODE)
        message(FATAL_ERROR "Signing: osslsigncode is missing (scripts/setup.sh installs it)")
    endif()
    message(STATUS "Signing the installed binaries with ${KOVRANE_SIGN_PFX}${KOVRANE_SIGN_CERT}")
    install(CODE "
        set(kovrane_sign_tool [[${KOVRANE_OSSLSIGNCODE}]])
        set(kovrane_sign_arguments [[${kovrane_sign_arguments}]])
        include([[${CMAKE_CURRENT_LIST_DIR}/sign_binaries.cmake]])
    ")
endif()
