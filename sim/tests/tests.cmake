# End-to-end tests of the simulator: every shipped scenario, the refusals
# and errors, and the trace. Included from sim/CMakeLists.txt.
enable_testing()

set(GWSIM_RUN ${CMAKE_CURRENT_SOURCE_DIR}/tests/expect_run.sh)
# A scenario's run that also draws its page and checks it (page_run.sh).
set(GWSIM_PAGE_RUN ${CMAKE_CURRENT_SOURCE_DIR}/tests/page_run.sh)
set(GWSIM_PAGES ${CMAKE_CURRENT_BINARY_DIR}/pages)
set(GWSIM_BAD ${CMAKE_CURRENT_SOURCE_DIR}/tests/bad)
set(GWSIM_PLUGIN $<TARGET_FILE:autowan>)
# The simulator as the test scripts start it: in a cross build, under the
# target's emulator.
set(GWSIM ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:gwsim>)

# Every shipped scenario passes, and gives a page (--picture) under 200 KB,
# kept in pages/ of the build folder; scripts/check-picture.sh opens pages
# of its own in a browser.
foreach(scenario ${GWSIM_SCENARIOS})
  get_filename_component(name ${scenario} NAME_WE)
  add_test(NAME sim.scenario.${name}
           COMMAND ${GWSIM_PAGE_RUN} ${GWSIM_PAGES}/${name}.html 0 "scenario '.*' passed"
                   ${GWSIM} --plugin ${GWSIM_PLUGIN} --picture ${GWSIM_PAGES}/${name}.html ${scenario})
endforeach()
# The lab's scenarios (scripts/lab.sh plays them against a real network as
# root) hold against the network model as well.
file(GLOB GWSIM_LAB_SCENARIOS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/lab/*.yaml
     ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/lab/vm/*.yaml ${CMAKE_CURRENT_SOURCE_DIR}/tests/lab/atm/*.yaml)
foreach(scenario ${GWSIM_LAB_SCENARIOS})
  get_filename_component(name ${scenario} NAME_WE)
  get_filename_component(folder ${scenario} DIRECTORY)
  if(folder MATCHES "/vm$")
    set(name vm_${name})
  endif()
  add_test(NAME sim.lab_model.${name}
           COMMAND ${GWSIM_PAGE_RUN} ${GWSIM_PAGES}/lab_${name}.html 0 "scenario '.*' passed"
                   ${GWSIM} --plugin ${GWSIM_PLUGIN} --picture ${GWSIM_PAGES}/lab_${name}.html ${scenario})
endforeach()
add_test(NAME sim.builtin_default
         COMMAND ${GWSIM_RUN} 0 "report \\(notification 87\\): enable=1 mode=ETH vlanid=100 proto=DHCP"
                 ${GWSIM} --plugin ${GWSIM_PLUGIN})

# The lab needs root; without it gwsim says so and builds nothing.
add_test(NAME sim.lab_needs_root
         COMMAND ${GWSIM_RUN} 4 "the lab cannot run: the lab needs root"
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/as_user.sh ${GWSIM} --plugin ${GWSIM_PLUGIN} --lab
                 ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/lab/dhcp_untagged.yaml)

# Shared objects that are not the AutoWan service library.
foreach(fake fake_service fake_subscriber)
  add_library(gwsim_${fake} SHARED tests/${fake}.c)
  target_include_directories(gwsim_${fake} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  set_target_properties(gwsim_${fake} PROPERTIES C_VISIBILITY_PRESET hidden)
endforeach()

# name | exit status | pattern | arguments
set(GWSIM_NEGATIVE
  "malformed_yaml|2|malformed\\.yaml:5: malformed YAML: did not find expected|${GWSIM_BAD}/malformed.yaml"
  "unknown_event|2|unknown_event\\.yaml:6: unknown event 'reboot'|${GWSIM_BAD}/unknown_event.yaml"
  "unknown_key|2|unknown_key\\.yaml:4: unknown key 'eth2' in 'gateway'|${GWSIM_BAD}/unknown_key.yaml"
  "unknown_parameter|2|a Diagnostics entry has no parameter 'ProbList'|${GWSIM_BAD}/unknown_parameter.yaml"
  "missing_file|2|cannot open the scenario .*no_such_scenario\\.yaml|${GWSIM_BAD}/no_such_scenario.yaml"
  "delete_without_connection|2|delete PTM: the host holds no WAN connection of that mode|${GWSIM_BAD}/delete_nothing.yaml"
  "expect_wrong_state|1|expectation failed: .*expected state word 8224 .* but it is 18882592|${GWSIM_BAD}/wrong_state.yaml"
  "expect_unwritten_probe|1|expected probe awd_8_0 in the configuration, but the plug-in never wrote it|${GWSIM_BAD}/unwritten_probe.yaml"
  "expect_probe_left|1|probe awp_32_0 is left in the configuration \\(expected no probe\\)|${GWSIM_BAD}/probe_left.yaml"
  "expect_wrong_pauses|1|wrong_pauses\\.yaml:13: expected 20 pause\\(s\\), but the plug-in paused 0 times|${GWSIM_BAD}/wrong_pauses.yaml"
  "expect_isp_sessions|1|isp_sessions\\.yaml:14: expected 0 PPPoE session\\(s\\) at the ISP's access concentrator, but it holds 1|${GWSIM_BAD}/isp_sessions.yaml"
  "expect_device_left|1|probe device awd_x_32_1 is left \\(expected none\\)|${GWSIM_BAD}/device_left.yaml"
  "bad_timer_unit|2|timer-unit \\(seconds\\) must be a number from 0.01 to 10, not '0'|${GWSIM_BAD}/bad_timer_unit.yaml"
  "expect_wrong_connection|1|connection awn1: expected vlanid '200', but it is '100'|${GWSIM_BAD}/wrong_connection.yaml"
  "unknown_option|2|unknown option --frobnicate|--frobnicate"
  "unknown_fault|2|unknown_fault\\.yaml:7: unknown fault 'disk-full'|${GWSIM_BAD}/unknown_fault.yaml"
  "modify_unknown_parameter|2|modify: no parameter 'Colour' on instance 1|${GWSIM_BAD}/modify_unknown_parameter.yaml"
  "settle_not_last|2|settle_not_last\\.yaml:6: no event follows 'settle'|${GWSIM_BAD}/settle_not_last.yaml"
  # settle ends a run once nothing is due and the expectations hold: not
  # while the timer is armed, not before the probes are gone, and never
  # when an expectation does not hold
  "settle_after_the_report|0|\\[ +120\\.000\\] settled: |${CMAKE_CURRENT_SOURCE_DIR}/tests/settle/after_the_report.yaml"
  "settle_after_the_timer|0|\\[ +120\\.000\\] settled: |${CMAKE_CURRENT_SOURCE_DIR}/tests/settle/after_the_timer.yaml"
  "settle_never|1|\\[ +300\\.000\\] expectation failed: .*expected state word 8225|${CMAKE_CURRENT_SOURCE_DIR}/tests/settle/never.yaml"
  # a timer entry that the list refuses at the arm: nothing is sent, no
  # timer runs, and the probes stay past its 120 s
  "fault_timer_entry_refused|0|scenario 'timer-entry-refused' passed|${CMAKE_CURRENT_SOURCE_DIR}/tests/faults/timer_entry_refused.yaml"
  # the network daemon at an ATM stop: the reload takes the probe down and
  # its pppd terminates the session, before the bridge goes; a bridge that
  # goes from under a running PPPoE client hangs it up
  "story_probe_terminated|0|probe awp_1_0 removed \\(it was up\\): pppd terminates the PPPoE session|${CMAKE_CURRENT_SOURCE_DIR}/scenarios/adsl_vcmux.yaml"
  "story_bridge_hangup|0|probe wan_mine: nas100 is no longer present. pppd ends on a modem hang-up without a terminate, and the ISP keeps the session open|${CMAKE_CURRENT_SOURCE_DIR}/scenarios/atm_bridge_held.yaml"
)
foreach(row ${GWSIM_NEGATIVE})
  string(REPLACE "|" ";" fields "${row}")
  list(POP_FRONT fields name rc pattern arg)
  add_test(NAME sim.${name} COMMAND ${GWSIM_RUN} ${rc} "${pattern}"
           ${GWSIM} --plugin ${GWSIM_PLUGIN} ${arg})
endforeach()

add_test(NAME sim.lab_links_without_lab
         COMMAND ${GWSIM_RUN} 2 "--lab-links needs --lab"
                 ${GWSIM} --plugin ${GWSIM_PLUGIN} --lab-links links.txt ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/default.yaml)

# A scenario path that is not a regular file is refused at once: an endless
# device is not read, a FIFO that nobody writes to is not waited on (a stall
# shows as the timeout).
add_test(NAME sim.scenario_endless
         COMMAND ${GWSIM_RUN} 2 "/dev/zero: the scenario is a character device, not a regular file"
                 ${GWSIM} --plugin ${GWSIM_PLUGIN} /dev/zero)
add_test(NAME sim.scenario_fifo
         COMMAND ${GWSIM_RUN} 2 "scenario\\.yaml: the scenario is a FIFO, not a regular file"
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/fifo_run.sh ${GWSIM} --plugin ${GWSIM_PLUGIN})
set_tests_properties(sim.scenario_endless sim.scenario_fifo PROPERTIES TIMEOUT 30)

# Plug-ins that must be refused before any request.
add_test(NAME sim.plugin_missing
         COMMAND ${GWSIM_RUN} 3 "plug-in .*no_such_plugin\\.so failed to load"
                 ${GWSIM} --plugin ${CMAKE_CURRENT_BINARY_DIR}/no_such_plugin.so)
add_test(NAME sim.plugin_not_a_shared_object
         COMMAND ${GWSIM_RUN} 3 "failed to load"
                 ${GWSIM} --plugin ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/default.yaml)
add_test(NAME sim.plugin_without_identity
         COMMAND ${GWSIM_RUN} 3 "refused: it exports no identity record _sl_id"
                 ${GWSIM} --plugin $<TARGET_FILE:scapi>)
add_test(NAME sim.plugin_other_service
         COMMAND ${GWSIM_RUN} 3 "names the service 'sl_other', not 'sl_autowan'"
                 ${GWSIM} --plugin $<TARGET_FILE:gwsim_fake_service>)
add_test(NAME sim.plugin_missing_subscription
         COMMAND ${GWSIM_RUN} 3 "does not subscribe to notification 88"
                 ${GWSIM} --plugin $<TARGET_FILE:gwsim_fake_subscriber>)

# decode WORD
# name | pattern | word
set(GWSIM_DECODE
  "decode_provided|provided +0x20 +ETH|35659808"
  "decode_route_priority|route priority +2 |35659808"
  "decode_hex|link +0x29 +ATM\\+PTM\\+ETH|0x00002929"
  "decode_negative|unsigned 4278190080, 0xff000000|-16777216"
)
foreach(row ${GWSIM_DECODE})
  string(REPLACE "|" ";" fields "${row}")
  list(POP_FRONT fields name pattern word)
  add_test(NAME sim.${name} COMMAND ${GWSIM_RUN} 0 "${pattern}" ${GWSIM} decode ${word})
endforeach()
add_test(NAME sim.decode_bad_word
         COMMAND ${GWSIM_RUN} 2 "not a state word: 'twelve'" ${GWSIM} decode twelve)

# The trace and the masked password.
add_test(NAME sim.trace_and_masking
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/trace_check.sh ${GWSIM_PLUGIN} ${CMAKE_CURRENT_BINARY_DIR}
                 ${GWSIM})

# The page writer on its own (every scenario's page: above).
autowan_test(gwsim_picture_test SOURCES tests/picture_test.cpp LIBS gwsim_core PREFIX sim)
add_test(NAME sim.picture_unwritable
         COMMAND ${GWSIM_RUN} 2 "cannot write the picture .*/no_such_dir/run\\.html"
                 ${GWSIM} --plugin ${GWSIM_PLUGIN} --picture ${CMAKE_CURRENT_BINARY_DIR}/no_such_dir/run.html)

# A run is bounded as its scenario's text is: a small scenario that asks for
# more requests than the limit stops at it (request_limit.sh).
add_test(NAME sim.request_limit
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/request_limit.sh ${CMAKE_CURRENT_BINARY_DIR}
                 ${GWSIM} --plugin ${GWSIM_PLUGIN})

# A scenario's texts reach the terminal escaped: no control of theirs is
# obeyed (terminal_check.sh); the story's escaping on its own.
add_test(NAME sim.terminal_hostile_texts
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/terminal_check.sh
                 ${CMAKE_CURRENT_SOURCE_DIR}/tests/terminal/hostile_texts.yaml ${GWSIM} --plugin ${GWSIM_PLUGIN})
autowan_test(gwsim_story_test SOURCES tests/story_test.cpp LIBS gwsim_core PREFIX sim)

# The network daemon stand-in on its own.
autowan_test(gwsim_network_test SOURCES tests/network_test.cpp LIBS gwsim_core PREFIX sim)
# The scenario reader's limits; a stall shows as the timeout.
autowan_test(gwsim_scenario_test SOURCES tests/scenario_test.cpp LIBS gwsim_core PREFIX sim PROPERTIES TIMEOUT 60)
# The lab's rule of a live run (its record's lock).
autowan_test(gwsim_lab_record_test SOURCES tests/lab_record_test.cpp LIBS gwsim_core PREFIX sim)
# The lab's reading of its tools' output, against captured output.
autowan_test(gwsim_lab_output_test SOURCES tests/lab_output_test.cpp LIBS gwsim_core PREFIX sim
             DEFINES LAB_OUTPUT_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/lab_output")

# The lab's looks at eth1 (a network namespace of its own as root).
autowan_test(gwsim_lab_link_test SOURCES tests/lab_link_test.cpp LIBS awsysroot gwsim_core PREFIX sim)

# The soak: a fixed-seed run of generated sequences through the plug-in,
# what must hold checked after every request (a few seconds; docs/testing.md
# says how to run a long one).
add_test(NAME sim.soak
         COMMAND ${GWSIM_RUN} 0 "seed 1, 200 sequences, .* no invariant broken"
                 ${GWSIM} --plugin ${GWSIM_PLUGIN} --soak 200 --seed 1 --soak-dir ${CMAKE_CURRENT_BINARY_DIR})
# The soak's generator and its scenario writer.
autowan_test(gwsim_soak_test SOURCES tests/soak_test.cpp LIBS gwsim_core PREFIX sim
             DEFINES GWSIM_TEST_PLUGIN="${GWSIM_PLUGIN}" GWSIM_TEST_TOOLS="${CMAKE_CURRENT_SOURCE_DIR}/bin")
add_dependencies(gwsim_soak_test autowan)
# The model of the rules alone: linked without the plug-in's code.
autowan_test(gwsim_model_test SOURCES tests/model_test.cpp LIBS gwsim_model PREFIX sim)

# The simulator's own reading of the plug-in's section names, against every
# section that provisionings of twenty items write.
autowan_test(gwsim_section_names_test SOURCES tests/probe_section_names_test.cpp LIBS gwsim_core aw_testsupport
             PREFIX sim)
