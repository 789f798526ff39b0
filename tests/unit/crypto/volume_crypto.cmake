# tests of the volume ciphers
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)

quvo_add_test(volume_crypto_test unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/crypto_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/volume_xts_oracle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/volume_cipher_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/slice_worker_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/volume_context_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/volume_prf_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/volume_algorithm_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crypto_crc32_test.cpp
  LIBS quvo_crypto PkgConfig::OPENSSL PkgConfig::CRYPTOPP
)
