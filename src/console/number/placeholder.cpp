// Number output.
