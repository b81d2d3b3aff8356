# MIRVO_SANITIZE picks the sanitizers every target of the build is compiled with:
#   OFF              none
#   ON or address    AddressSanitizer and UndefinedBehaviorSanitizer
#   thread           ThreadSanitizer (it cannot be combined with AddressSanitizer,
#                    so it is a build of its own)
set(MIRVO_SANITIZE OFF CACHE STRING "Sanitizers: OFF, ON or address (ASan+UBSan), thread (TSan)")
set_property(CACHE MIRVO_SANITIZE PROPERTY STRINGS OFF ON address thread)

if(MIRVO_SANITIZE STREQUAL "thread")
  if(MIRVO_FUZZ)
    message(FATAL_ERROR "The fuzz targets are built with AddressSanitizer; MIRVO_SANITIZE=thread cannot be added")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(MIRVO_SANITIZE STREQUAL "address" OR MIRVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
