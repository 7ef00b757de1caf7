# Writes the page's service worker (TEMPLATE) into the page's folder (PAGE)
# with the page's files (FILES, comma-separated, relative to PAGE) and its
# version: the project's (VERSION) and a digest of those files, so that every
# build whose files changed is a new version to the browsers that keep it.
#   cmake -DTEMPLATE=... -DPAGE=... -DFILES=a,b -DVERSION=1.0.0 -P service_worker.cmake
string(REPLACE "," ";" files "${FILES}")
set(digests "")
set(TANDREL_PAGE_FILES "")
foreach(file IN LISTS files)
  file(SHA256 "${PAGE}/${file}" digest)
  string(APPEND digests "${digest}")
  string(APPEND TANDREL_PAGE_FILES ", '${file}'")
endforeach()
string(SHA256 digest "${digests}")
string(SUBSTRING "${digest}" 0 12 digest)
set(TANDREL_PAGE_VERSION "${VERSION}-${digest}")
configure_file("${TEMPLATE}" "${PAGE}/service_worker.js" @ONLY)
