// The core of the bridge, one sub-script after the other. Each sub-script is
// a complete statement list of its own.
(function () {
  __RAW_freeze_prototype__
  __RAW_pattern_script__
  __RAW_ipc_script__
  __RAW_core_script__
  __RAW_event_initialization_script__
})();
