def format_row(label, value, items):
    joined = ", ".join(str(i) for i in items)
    return f"{label} {value}: {joined}"
