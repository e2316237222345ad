# cmake -DFROM=DIR -DTO=DIR -P copy_sample_data.cmake
# Copies the generated data files into a build's data directory, leaving
# the user's own tables there ("My Contacts", "RemoveEmails") as they are.
file(GLOB names RELATIVE "${FROM}" "${FROM}/*")
foreach(name IN LISTS names)
  if(IS_DIRECTORY "${FROM}/${name}" OR name MATCHES "^\\.")
    continue()
  endif()
  if(name MATCHES "^(My Contacts|RemoveEmails)\\.[^.]*$" AND EXISTS "${TO}/${CMAKE_MATCH_1}.mti")
    continue()
  endif()
  file(COPY_FILE "${FROM}/${name}" "${TO}/${name}" ONLY_IF_DIFFERENT)
endforeach()
