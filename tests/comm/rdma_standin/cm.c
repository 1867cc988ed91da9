/* TEST STAND-IN for the RDMA connection-manager library: its entry points
   live in the stand-in verbs library this one depends on, so that both
   share one state; a look-up through this library's handle finds them. */
__attribute__((visibility("default"))) const char wvsi_cm_label[] =
    "RDMA test stand-in (connection manager)";
