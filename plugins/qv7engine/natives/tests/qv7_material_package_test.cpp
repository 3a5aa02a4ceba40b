// Placeholder: filled in by the material work.
