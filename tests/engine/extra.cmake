# The engine tests read archives back through the record lister of tools/.
if(TARGET test_engine)
  target_link_libraries(test_engine PRIVATE dova_archive_records)
endif()
