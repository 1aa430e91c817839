# Every text constant of the Qt-free layers that talk to the user (src/image, src/engine,
# src/listing: "inline constexpr const char* kName = ...") must be a message's English text
# ("= EnglishOf(MessageId::...)", which EngineTexts.cpp checks has a row) or be named in
# src/app/EngineTexts.cpp among the constants never shown, so that no new message escapes
# translation unnoticed.
#   cmake -DSOURCE_DIR=<project source> -P EngineTextsListedCheck.cmake
file(GLOB headers ${SOURCE_DIR}/src/image/*.h ${SOURCE_DIR}/src/engine/*.h
     ${SOURCE_DIR}/src/listing/*.h)
file(READ ${SOURCE_DIR}/src/app/EngineTexts.cpp listed)
set(count 0)
set(missing "")
foreach(header IN LISTS headers)
  file(STRINGS ${header} lines REGEX "constexpr const char\\* *k[A-Za-z0-9_]+ *=")
  file(READ ${header} content)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*constexpr const char\\* *(k[A-Za-z0-9_]+) *=.*" "\\1" name "${line}")
    math(EXPR count "${count} + 1")
    if("${content}" MATCHES "${name} *=[ \n]*EnglishOf\\(")
      continue()
    endif()
    if(NOT listed MATCHES "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]")
      list(APPEND missing "${name} (${header})")
    endif()
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no text constants found under ${SOURCE_DIR}/src: the pattern is stale")
endif()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "not in src/app/EngineTexts.cpp:\n  ${text}")
endif()
message(STATUS "${count} text constants, all listed")
