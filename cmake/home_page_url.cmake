# F1 hands HOME_PAGE_URL to the shell, which opens whatever it is given: a program path
# or a document would run or open on the user's machine. Only a plain http or https
# address, without quotes, backslashes, spaces or control characters, is accepted.
function(check_home_page_url url)
  if(NOT url MATCHES "^https?://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$")
    message(FATAL_ERROR "HOME_PAGE_URL must be an http:// or https:// address, got '${url}'")
  endif()
endfunction()
