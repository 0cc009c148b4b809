[BODY]
name=a
[BODY]
name=b

