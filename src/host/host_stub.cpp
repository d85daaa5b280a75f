// Keeps the host library non-empty while its platform pieces are being added.
namespace vm_host_stub { int host_layer_present = 1; }
