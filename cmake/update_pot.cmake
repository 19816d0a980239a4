# Copies the template just made (NEW) over the committed one (OLD) only
# when a message changed: the creation date alone is no change.
file(READ ${NEW} new_text)
set(old_text "")
if(EXISTS ${OLD})
  file(READ ${OLD} old_text)
endif()
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"" "" new_bare "${new_text}")
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"" "" old_bare "${old_text}")
if(NOT new_bare STREQUAL old_bare)
  file(WRITE ${OLD} "${new_text}")
endif()
