# The badge emblem, built into the core library as a byte array.
pemra_embed_file(pemra_core "${PROJECT_SOURCE_DIR}/assets/emblem.png" kEmblemPng)
