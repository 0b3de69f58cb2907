# Runs the configure-time check of HOME_PAGE_URL on one value: cmake -DURL=... -P this.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/home_page_url.cmake)
check_home_page_url("${URL}")
