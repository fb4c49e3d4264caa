// Placeholder until the sweep lands.
