# What `cmake --graphviz=<file>.dot <build>` draws: the programs and the libraries of the layers, as the
# README's Architecture section shows them; no tests, harnesses, tools or libraries of the system.
set(GRAPHVIZ_GRAPH_NAME "vantry_layers")
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "_test$" "^harness_" "^vantry_test_support$" "^vantry_bmp_writer$"
    "^vantry_combiner_evaluator$" "^vantry_include_probe_" "^vantry_frame_counter$" "^vantry_display_fault_shim$" "^vantry_platform_test_hooks$"
    "^mesh_converter$" "^vantry_triangle_strip$" "^generate_" "^window_screenshot$" "^gtest" "^gmock")
