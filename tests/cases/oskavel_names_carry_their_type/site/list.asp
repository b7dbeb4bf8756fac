<html><head><link rel="stylesheet" href="css/site"></head><body><div class="body"><a href="./">home</a> list.asp</div></body></html>
