// The fourteen engine object types with their destroy callbacks, and the
// five buffer events with their handlers.
#pragma once

// Registers the types, then takes and binds the events, in their fixed
// order, keeping each number in the plug-in's state.
void QV7registerObjectTypes();
void QV7bindBufferEvents();
