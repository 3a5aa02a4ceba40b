int importPlaceholder;
