# The game's network code in three wings, each listing its own files: the match link
# (block, link layer, direct link, loss watch), score submission, and the relay client.
# The wire library (net/wire) and the ENet transport (net/transport) are separate targets
# shared with the servers under tools/.
foreach(wing link score relay)
  include("${CMAKE_SOURCE_DIR}/net/${wing}/sources.cmake")
endforeach()
